/*
 * Loads and shows the picture sets of one day. requestDataWithDate hides and empties the page,
 * then either reads the picture store (offline) or sends one request for the day. A reply runs
 * handleNetData on the main run loop 0.1 s later; it stores the answer under the day it was asked
 * for and shows it only if that day is still the page's day. Rows, heights and cells all read the
 * records through recordAt, and a tap pushes a detail screen onto the app's navigation controller.
 */
#include "Class/Picture/PictureableView.h"

#include "Class/App/AppDelegate.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/NewPictureCell.h"
#include "Class/Picture/PictureDB.h"
#include "Class/Picture/PictureDetailViewController.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

void PictureableView::init() {
    UITableView::init();
    // The cell nib is registered before the first row can be dequeued.
    NewPictureCell::registerNib();
    setBouncesZoom(false);
    // With bouncing off and direction locked, a drag moves the list along one axis at a time.
    setBounces(false);
    setDirectionalLockEnabled(true);
}

PictureableView::~PictureableView() {
    // Clearing the delegates stops a reply that arrives after the page is destroyed from calling
    // back into it.
    if (request_) request_->setDelegates({});
}

void PictureableView::requestDataWithDate(const std::string& day) {
    // Hiding the page and reloading with no records means the previous day's sets are never shown
    // under the new day while it loads.
    setHidden(true);
    if (groupPictureRecord_ && groupPictureRecord_->result) groupPictureRecord_->result->record.clear();
    reloadData();
    currentDate_ = day;
    if (!Reachability::reachabilityForInternetConnection()->isReachable()) {
        // Offline, no request is sent: the stored day is read on the main run loop after 0.1 s,
        // through a weak reference to the page, and only then is the page shown.
        RunLoop::main().performAfterDelay(0.1, weakSelf<PictureableView>(), [](PictureableView& page) {
            page.loadDataFromDB();
            page.setHidden(false);
        });
        return;
    }
    // Only the newest request reports.
    if (request_) request_->setDelegates({});
    // Each call makes a new client. requestedDay_ keeps the day this client asks for, so the reply
    // is filed under that day even if currentDate_ changes before it arrives.
    request_ = RequestData::clientFor(weakSelf<RequestDelegates>());
    requestedDay_ = day;
    request_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                 Value::array({Value::dictionary({{"channel", Value("tupian")}, {"dateline", Value(day)}})}), "1");
}

void PictureableView::loadDataFromDB() {
    groupPictureRecord_ = PictureDB::getGroupPictureNSObjectByDate(currentDate_);
    reloadData();
}

void PictureableView::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    // Replies from a replaced client are dropped. The day is copied now because a later
    // requestDataWithDate overwrites requestedDay_ before the deferred handler runs.
    if (!client || client != request_) return;
    std::string day = requestedDay_;
    RunLoop::main().performAfterDelay(0.1, weakSelf<PictureableView>(),
                                      [reply, day](PictureableView& page) { page.handleNetData(reply, day); });
}

void PictureableView::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    // The stored day has been read by now (or is read 0.1 s after the page got its day): show it
    // rather than a black page.
    if (client && client == request_) setHidden(false);
}

void PictureableView::handleNetData(const Value& reply, const std::string& day) {
    auto received = GroupPictureNSObject::modelObjectWithDictionary(reply);
    PictureDB::insertPictureDBWithGroupPictureNSObject(*received, day);
    // The answer is stored even when it is stale. For example, if the page asks for day A and then
    // day B, A's reply is still written to the store under A but is not shown.
    if (day != currentDate_) return;
    groupPictureRecord_ = received;
    reloadData();
    setHidden(false);
}

std::shared_ptr<GroupPictureRecord> PictureableView::recordAt(long row) const {
    // Returns null when there is no answer or the row is outside 0 to count − 1, so cells, heights
    // and taps all treat a missing record the same way.
    if (!groupPictureRecord_ || !groupPictureRecord_->result) return nullptr;
    const auto& records = groupPictureRecord_->result->record;
    return row >= 0 && row < long(records.size()) ? records[std::size_t(row)] : nullptr;
}

long PictureableView::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return groupPictureRecord_ && groupPictureRecord_->result ? long(groupPictureRecord_->result->record.size()) : 0;
}

std::shared_ptr<UITableViewCell> PictureableView::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                  const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<NewPictureCell>(tv->dequeueReusableCellWithIdentifier("NewPictureCell"));
    // When no cell can be reused, one is loaded from the nib with the page as owner. If the nib
    // yields no NewPictureCell, a plain empty cell is returned rather than null.
    if (!cell) {
        auto objects = UINib::loadNibNamed("NewPictureCell", shared_from_this());
        cell = objects.empty() ? nullptr : std::dynamic_pointer_cast<NewPictureCell>(objects.front());
        if (!cell) return std::make_shared<UITableViewCell>();
        // Selection style and background are set only on newly loaded cells, because reused cells
        // already carry them.
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        cell->setBackgroundColor(UIColor::clearColor());
    }
    cell->setGroupPictureRecord(recordAt(ip.row));
    cell->reloadNewPictureCell();
    return cell;
}

std::optional<CGFloat> PictureableView::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) {
    auto record = recordAt(ip.row);
    // A row without a record gets zero height.
    return record ? NewPictureCell::heightOfNewPictureCellWith(*record) : 0;
}

void PictureableView::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) {
    auto record = recordAt(ip.row);
    auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto navi = app ? app->navi() : nullptr;
    // Nothing happens if the record or the app's navigation controller is missing.
    if (!record || !navi) return;
    auto detail = std::make_shared<PictureDetailViewController>();
    detail->init();
    detail->setRecord(record);
    navi->pushViewController(detail, true);
}
