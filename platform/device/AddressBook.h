#pragma once
// The address book's person records (single values and labelled multi-values) and the screen that
// shows a person who is not in the book yet, which the user resolves to a person (added or chosen)
// or to none.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIViewController.h"

using ABPropertyID = int;
enum : ABPropertyID {
    kABPersonFirstNameProperty = 0, kABPersonLastNameProperty = 1, kABPersonMiddleNameProperty = 6,
    kABPersonOrganizationProperty = 10, kABPersonJobTitleProperty = 18, kABPersonNoteProperty = 14,
    kABPersonEmailProperty = 4, kABPersonAddressProperty = 5, kABPersonPhoneProperty = 3, kABPersonURLProperty = 22,
};
inline const std::string& kABHomeLabel = *new std::string("_$!<Home>!$_");
inline const std::string& kABWorkLabel = *new std::string("_$!<Work>!$_");
inline const std::string& kABPersonPhoneMainLabel = *new std::string("_$!<Main>!$_");
inline const std::string& kABPersonHomePageLabel = *new std::string("_$!<HomePage>!$_");
inline const std::string& kABPersonAddressStreetKey = *new std::string("Street");

// Values under labels, in order.
class ABMultiValue : public NSObject {
public:
    void addValueAndLabel(Value value, std::string label) { entries_.emplace_back(std::move(value), std::move(label)); }
    std::size_t count() const { return entries_.size(); }
    const Value& valueAtIndex(std::size_t i) const { return entries_.at(i).first; }
    const std::string& labelAtIndex(std::size_t i) const { return entries_.at(i).second; }
private:
    std::vector<std::pair<Value, std::string>> entries_;
};

class ABPerson : public NSObject {
public:
    static std::shared_ptr<ABPerson> create() { return std::make_shared<ABPerson>(); }
    // A text for single-value properties; a multi-value for phones, e-mails, URLs and addresses.
    void setValue(ABPropertyID property, Value value) { values_[property] = std::move(value); }
    void setMultiValue(ABPropertyID property, std::shared_ptr<ABMultiValue> value) { multi_[property] = std::move(value); }
    Value value(ABPropertyID property) const {
        auto it = values_.find(property);
        return it == values_.end() ? Value() : it->second;
    }
    std::shared_ptr<ABMultiValue> multiValue(ABPropertyID property) const {
        auto it = multi_.find(property);
        return it == multi_.end() ? nullptr : it->second;
    }
    // "First Middle Last" of the names present.
    std::string compositeName() const;
private:
    std::map<ABPropertyID, Value> values_;
    std::map<ABPropertyID, std::shared_ptr<ABMultiValue>> multi_;
};

class ABUnknownPersonViewController;

class ABUnknownPersonViewControllerDelegate {
public:
    virtual ~ABUnknownPersonViewControllerDelegate() = default;
    // person: the record the user added or chose; nil when the screen resolved to no one.
    virtual void unknownPersonViewController_didResolveToPerson(const std::shared_ptr<ABUnknownPersonViewController>&,
                                                                const std::shared_ptr<ABPerson>& person) = 0;
};

class ABUnknownPersonViewController : public UIViewController {
public:
    std::shared_ptr<ABPerson> displayedPerson() const { return person_; }
    void setDisplayedPerson(std::shared_ptr<ABPerson> p) { person_ = std::move(p); }
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool a) { allowsActions_ = a; }
    bool allowsAddingToAddressBook() const { return allowsAdding_; }
    void setAllowsAddingToAddressBook(bool a) { allowsAdding_ = a; }
    std::shared_ptr<ABUnknownPersonViewControllerDelegate> unknownPersonViewDelegate() const { return delegate_.lock(); }
    void setUnknownPersonViewDelegate(std::weak_ptr<ABUnknownPersonViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The user's answer: added to the book (the displayed person), or none.
    void resolve(bool added);
    // Lists the person's name and values.
    void viewDidLoad() override;
private:
    std::shared_ptr<ABPerson> person_;
    bool allowsActions_ = true, allowsAdding_ = false;
    std::weak_ptr<ABUnknownPersonViewControllerDelegate> delegate_;
};
