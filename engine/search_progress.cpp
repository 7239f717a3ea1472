/*
 * Keeps a search's progress in memory instead of showing it: Open and Close only set a flag, and
 * Stop is a flag that any thread may set. The two texts sit behind a mutex because the search
 * writes them while other threads may read them.
 */
#include "engine/search_progress.h"

#include "engine/search_texts.h"

namespace orvalis::engine {

CHeadlessSearchProgress::CHeadlessSearchProgress()
    : m_strStatus(search_text::kInitialStatus), m_strAddress(search_text::kInitialAddress) {}

void CHeadlessSearchProgress::Open() {
    m_bWindow = true;
}

void CHeadlessSearchProgress::Close() {
    m_bWindow = false;
}

bool CHeadlessSearchProgress::WindowExists() const {
    return m_bWindow;
}

bool CHeadlessSearchProgress::Cancelled() const {
    return m_bCancelled;
}

void CHeadlessSearchProgress::SetStatus(const std::string& text) {
    std::lock_guard lock(m_textMutex);
    m_strStatus = text;
}

void CHeadlessSearchProgress::SetAddress(const std::string& text) {
    std::lock_guard lock(m_textMutex);
    m_strAddress = text;
}

// Nothing clears this flag again, so a pressed Stop holds for the object's whole life.
void CHeadlessSearchProgress::PressStop() {
    m_bCancelled = true;
}

std::string CHeadlessSearchProgress::Status() const {
    std::lock_guard lock(m_textMutex);
    return m_strStatus;
}

std::string CHeadlessSearchProgress::Address() const {
    std::lock_guard lock(m_textMutex);
    return m_strAddress;
}

std::unique_ptr<ISearchProgress> MakeHeadlessSearchProgress() {
    return std::make_unique<CHeadlessSearchProgress>();
}

}  // namespace orvalis::engine
