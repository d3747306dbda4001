#include "Class/Channels/FollowPostView.h"

void FollowPostView::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    (void)reply;
    (void)client;
    ++replies_;
}

void FollowPostView::requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) {
    (void)nothing;
    (void)client;
}
