#pragma once
// The progress window of a network search: a status text, the address being searched and a Stop
// button. The search only drives it through this interface; the server shows a real window when it
// has a display, and everything else uses the headless form.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace orvalis::engine {

class ISearchProgress {
  public:
    virtual ~ISearchProgress() = default;

    // Starts the window on a thread of its own; WindowExists turns true once it shows.
    virtual void Open() = 0;
    // Asks the window to go; WindowExists turns false once it has gone.
    virtual void Close() = 0;
    // These two are read from any of the search's threads while the window runs.
    virtual bool WindowExists() const = 0;
    // True once Stop was pressed.
    virtual bool Cancelled() const = 0;

    // The search calls these one at a time (from its own thread or one of its request threads).
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetAddress(const std::string& text) = 0;
};

// Progress without a window: it "exists" from Open to Close and keeps the last texts. Stop can be
// pressed from any thread.
class CHeadlessSearchProgress : public ISearchProgress {
  public:
    CHeadlessSearchProgress();

    void Open() override;
    void Close() override;
    bool WindowExists() const override;
    bool Cancelled() const override;
    void SetStatus(const std::string& text) override;
    void SetAddress(const std::string& text) override;

    void PressStop();
    std::string Status() const;
    std::string Address() const;

  private:
    std::atomic<bool> m_bWindow{false};
    std::atomic<bool> m_bCancelled{false};
    mutable std::mutex m_textMutex;
    std::string m_strStatus;
    std::string m_strAddress;
};

std::unique_ptr<ISearchProgress> MakeHeadlessSearchProgress();

}  // namespace orvalis::engine
