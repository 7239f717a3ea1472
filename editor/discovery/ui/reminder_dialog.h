#pragma once
// "Reminder" (dialog 167): shown before a search until the user ticks "Don't remind me again";
// the per-user setting "adrRemind" keeps that.

class QWidget;

namespace orvalis::editor::discovery::ui {

// 1 when "Don't remind me again" (1134) was ticked, else 0.
int RunReminder(QWidget* parent);

// Reads "adrRemind" (default 0) from the editor's per-user settings; when 0 shows the reminder
// through `show` and writes 1 when it returns 1.
template <class Show>
void RemindOnce(Show show);
bool ReminderWanted();
void SuppressReminder();

template <class Show>
void RemindOnce(Show show) {
    if (ReminderWanted() && show() == 1)
        SuppressReminder();
}

}  // namespace orvalis::editor::discovery::ui
