/*
 * Builds a person's display name, lays out the unknown-person screen as a column of labels and
 * passes the user's answer to the delegate. viewDidLoad reads the displayed person when it runs
 * and lists nothing when none is set.
 */
#include "platform/device/AddressBook.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UILabel.h"

std::string ABPerson::compositeName() const {
    std::string name;
    // Joins the names in first, middle, last order, with one space between those that are
    // non-empty text: first "Ann", no middle and last "Lee" give "Ann Lee", and no names give an
    // empty string.
    for (ABPropertyID p : {kABPersonFirstNameProperty, kABPersonMiddleNameProperty, kABPersonLastNameProperty}) {
        const Value& v = values_.count(p) ? values_.at(p) : Value();
        if (v.isString() && !v.stringValue().empty()) name += (name.empty() ? "" : " ") + v.stringValue();
    }
    return name;
}

void ABUnknownPersonViewController::resolve(bool added) {
    auto self = this->self<ABUnknownPersonViewController>();
    // The delegate is held weakly, so when it is gone nobody is told; a refusal sends a null
    // person.
    if (auto d = unknownPersonViewDelegate()) d->unknownPersonViewController_didResolveToPerson(self, added ? person_ : nullptr);
}

void ABUnknownPersonViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    if (!person_) return;
    std::vector<std::string> lines{person_->compositeName()};
    for (ABPropertyID p : {kABPersonOrganizationProperty, kABPersonJobTitleProperty, kABPersonNoteProperty})
        if (person_->value(p).isString()) lines.push_back(person_->value(p).stringValue());
    for (ABPropertyID p : {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonURLProperty, kABPersonAddressProperty})
        if (auto multi = person_->multiValue(p))
            for (std::size_t i = 0; i < multi->count(); ++i) {
                const Value& v = multi->valueAtIndex(i);
                // Address entries that are not plain text show only their street field.
                lines.push_back(v.isString() ? v.stringValue() : v[kABPersonAddressStreetKey].stringValue());
            }
    // Labels start at y 64 and step 28 (24 high plus a 4 gap), so the third line sits at y 120.
    CGFloat y = 64;
    for (const auto& line : lines) {
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectMake(20, y, view()->bounds().size.width - 40, 24));
        label->setFont(UIFont::systemFontOfSize(15));
        label->setText(line);
        view()->addSubview(label);
        y += 28;
    }
}
