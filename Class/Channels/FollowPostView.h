#pragma once
// The latest follow-up comments: a plain view (not a screen) and a singleton. The root tab
// screen makes it early for the offline download and sends it a list reply of its own, which
// it counts.
#include <memory>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UIView.h"

class FollowPostView : public UIView, public RequestDelegates, public ScreenSingleton<FollowPostView>, public ShowContentClient {
public:
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Read by the root tab screen on a memory warning; nothing in the application sets it.
    bool isCurrentDisplay() const { return isCurrentDisplay_; }
    void setIsCurrentDisplay(bool d) { isCurrentDisplay_ = d; }

    // Replies received so far; a reply is only counted.
    int repliesReceived() const { return replies_; }

private:
    bool isCurrentDisplay_ = false;
    int replies_ = 0;
};
