#pragma once
// The push switch's send, shared by the settings hub and the push-settings screen: stores
// "kPushTimeState" (to disk at once), sends "addDeviceToken" with the stored token, and shows the
// outcome. A choice the disk could not take is not sent; it and a failed send put the preference
// and the switch back, without a control event.
#include <functional>
#include <memory>

#include "Class/Request/RequestData.h"
#include "platform/foundation/NSObject.h"

class RSRoundSwitch;

// The round switch of the settings rows: tag 34590, at x = screen width − 90, y 7, 70 × 27,
// "开"/"关" over the "bg_change_bt.png" picture.
std::shared_ptr<RSRoundSwitch> makeSettingsSwitch();

class PushSettingSender : public NSObject, public RequestDelegates {
public:
    ~PushSettingSender() override;
    // `currentSwitch` finds the switch on screen when the reply comes (null when none).
    void send(bool on, std::function<std::shared_ptr<RSRoundSwitch>()> currentSwitch);
    const std::shared_ptr<RequestData>& requestData() const { return requestData_; }

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

private:
    void done(bool success);
    std::shared_ptr<RequestData> requestData_;
    std::function<std::shared_ptr<RSRoundSwitch>()> currentSwitch_;
    bool stateBefore_ = false;
};
