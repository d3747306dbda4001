#pragma once
// A horizontal day strip of its own (16 numbered days) that the application never shows; the
// pictures tab builds its strip itself.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITableView.h"

class HorizontalCalendarView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    void init() override;
    void reloadHorizontalCalendarView() {}
    void monthSelectAction(const std::shared_ptr<UIButton>&) {}

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 16; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

    std::shared_ptr<UITableView> table;
    std::optional<std::string> currentMonth;
};
