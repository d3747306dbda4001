#pragma once
// One day page of the pictures tab: the list of the picture sets of one day. It asks the news
// service for the day ("getContentList", channel "tupian"), keeps the answer in the picture
// store, reads the store without a network, and opens a set full screen when one is tapped.
// Between asking and showing the answer (or the stored day) the page is hidden.
#include <memory>
#include <optional>
#include <string>

#include "Class/Picture/GroupPictureRecords.h"
#include "Class/Request/RequestData.h"
#include "platform/uikit/UITableView.h"

class PictureableView : public UITableView, public UITableViewDataSource, public UITableViewDelegate, public RequestDelegates {
public:
    void init() override;
    ~PictureableView() override;

    // Loads the day ("%d-%d-%d").
    void requestDataWithDate(const std::string& day);
    // Reads `currentDate` from the store and shows it.
    void loadDataFromDB();
    void handleNetData(const Value& reply, const std::string& day);

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

    std::shared_ptr<RequestData> request() const { return request_; }
    std::shared_ptr<GroupPictureNSObject> groupPictureRecord() const { return groupPictureRecord_; }
    const std::string& currentDate() const { return currentDate_; }

private:
    std::shared_ptr<GroupPictureRecord> recordAt(long row) const;
    std::shared_ptr<RequestData> request_;
    std::string requestedDay_;   // the day `request_` asks for
    std::shared_ptr<GroupPictureNSObject> groupPictureRecord_;
    std::string currentDate_;
};
