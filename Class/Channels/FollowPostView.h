#pragma once
// The latest follow-up comments: a plain view (not a screen) and a singleton. The views screen
// places it under its tabs; the root tab screen makes it early for the offline download and
// sends it a list reply of its own.
#include <memory>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UIView.h"

class FollowPostView : public UIView, public RequestDelegates, public ScreenSingleton<FollowPostView>, public ShowContentClient {
public:
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Set by the views screen; read by the root tab screen on a memory warning.
    bool isCurrentDisplay() const { return isCurrentDisplay_; }
    void setIsCurrentDisplay(bool d) { isCurrentDisplay_ = d; }

    // Replies received so far (the list handling comes with the views channel).
    int repliesReceived() const { return replies_; }

private:
    bool isCurrentDisplay_ = false;
    int replies_ = 0;
};
