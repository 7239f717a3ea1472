#pragma once
// The dialogs' message boxes, with a hook through which tests receive them instead.

#include <functional>
#include <string>

class QWidget;

namespace orvalis::editor::dialogs {

enum class MessageIcon { Information, Warning, Error };

void ShowMessage(QWidget* parent, MessageIcon icon, const std::string& text);

// A question with Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const std::string& text);

// "Device Template Not Found": what the user chose.
enum class TemplateAnswer { Cancel = 0, GenerateFromMib = 1, UseGeneric = 2 };
TemplateAnswer AskTemplateNotFound(QWidget* parent);

// For tests: while set, messages and the template question go to these instead of the screen.
using MessageHook = std::function<void(MessageIcon, const std::string&)>;
using TemplateQuestionHook = std::function<TemplateAnswer()>;
using QuestionHook = std::function<bool(const std::string&)>;
void SetMessageHook(MessageHook hook);
void SetQuestionHook(QuestionHook hook);
void SetTemplateQuestionHook(TemplateQuestionHook hook);

}  // namespace orvalis::editor::dialogs
