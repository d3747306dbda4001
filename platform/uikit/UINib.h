#pragma once
// Interface files ("nibs") are code factories registered under the nib's name. A factory builds
// the top-level objects for an owner, connecting the owner's outlets itself, and returns them
// in order (the first is usually the view).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UINib : public NSObject {
public:
    using Factory = std::function<std::vector<std::shared_ptr<NSObject>>(const std::shared_ptr<NSObject>& owner)>;
    static void registerNib(const std::string& name, Factory factory);
    static bool hasNib(const std::string& name);
    static void unregisterNib(const std::string& name);

    static std::shared_ptr<UINib> nibWithNibName(const std::string& name, const std::shared_ptr<NSObject>& bundle = nullptr);
    // Empty when no factory is registered under the name.
    std::vector<std::shared_ptr<NSObject>> instantiateWithOwner(const std::shared_ptr<NSObject>& owner,
                                                                const Value& options = Value()) const;
    // The bundle's loadNibNamed:owner:options:. Loading an unknown nib raises
    // NSInternalInconsistencyException ("Could not load NIB in bundle: ... with name '<name>'").
    static std::vector<std::shared_ptr<NSObject>> loadNibNamed(const std::string& name, const std::shared_ptr<NSObject>& owner,
                                                               const Value& options = Value());
    const std::string& name() const { return name_; }
private:
    std::string name_;
};
