// The scripted front end: input from a list, views and messages recorded.
#include <utility>

#include "win16/win16_frontend.h"

namespace win16 {

// Replays queued events in order through one cursor, which nested dialogs share, and keeps what
// each callback reports.
ScriptedFrontEnd::ScriptedFrontEnd(std::vector<InputEvent> events) : events_(std::move(events)) {}

void ScriptedFrontEnd::Add(InputEvent event) {
    events_.push_back(std::move(event));
}

bool ScriptedFrontEnd::NextEvent(const DialogView& /*view*/, InputEvent* event) {
    // With the list used up, DialogBox leaves its loop and returns -1.
    if (next_ >= events_.size())
        return false;
    *event = events_[next_++];
    return true;
}

void ScriptedFrontEnd::Opened(const DialogView& view) {
    opened_.push_back(view);
}
void ScriptedFrontEnd::Changed(const DialogView& view) {
    changed_.push_back(view);
}
void ScriptedFrontEnd::Closed(const DialogView& view) {
    closed_.push_back(view);
}
// Called after the dialog procedure returns, so a nested dialog's messages precede the one that
// opened it.
void ScriptedFrontEnd::Sent(const MessageRecord& message) {
    messages_.push_back(message);
}

}  // namespace win16
