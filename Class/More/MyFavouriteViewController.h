/*
 * Declares the favourites screen. It is the table's data source and delegate, and it opens
 * articles through its host delegate as a ShowContentClient. favouritesArr is the one list that
 * the row count, heights, cells, selection and deletion all index by row, so it must change
 * together with the table.
 */
#pragma once
// The favourites: the "News" rows of TS.db whose "collection" is set, newest first, one row per
// article. Editing removes the mark; cache clearing ("kClearCache") reloads the list.
#include <memory>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/NewsBean.h"
#include "platform/uikit/UITableView.h"

class MyFavouriteViewController : public NaViewController,
                                  public ShowContentClient,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
public:
    // Tag by which a reused cell finds the separator line it already carries.
    static constexpr long kLineTag = 43422;
    ~MyFavouriteViewController() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    void loadDataFromDB();
    // Switches the table's editing mode on or off, with animation.
    void becomeEdited();
    // "kClearCache": the list is read again (the favourites survive the clearing).
    void clearCache();

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override {
        return long(favouritesArr.size());
    }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                             const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    std::optional<UITableViewCellEditingStyle> tableView_editingStyleForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                       const NSIndexPath&) override {
        // Every row may be deleted; no other editing style is offered.
        return UITableViewCellEditingStyleDelete;
    }
    std::optional<bool> tableView_canEditRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return true;
    }
    void tableView_commitEditingStyle(const std::shared_ptr<UITableView>& tv, UITableViewCellEditingStyle style,
                                      const NSIndexPath& ip) override;

    // Set in viewDidLoad. loadDataFromDB reloads it only when it is present.
    std::shared_ptr<UITableView> datesourceTabelView;
    std::vector<std::shared_ptr<NewsBean>> favouritesArr;
};
