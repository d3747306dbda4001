/*
 * Keeps one process-wide map from nib name to factory. A UINib holds only a name and looks up its
 * factory each time it is instantiated, so registering or unregistering later changes what an
 * existing UINib builds.
 */
#include "platform/uikit/UINib.h"

#include <map>

#include "platform/foundation/NSError.h"

namespace {
std::map<std::string, UINib::Factory>& nibRegistry() {
    // Allocated once and never destroyed, so the registry outlives every static destructor.
    static std::map<std::string, UINib::Factory>& r = *new std::map<std::string, UINib::Factory>;
    return r;
}
}  // namespace

// Registering a name again replaces its factory.
void UINib::registerNib(const std::string& name, Factory factory) { nibRegistry()[name] = std::move(factory); }
bool UINib::hasNib(const std::string& name) { return nibRegistry().count(name) > 0; }
void UINib::unregisterNib(const std::string& name) { nibRegistry().erase(name); }

// Neither checks the registry nor uses the bundle; an unknown name only shows up later as an empty
// result.
std::shared_ptr<UINib> UINib::nibWithNibName(const std::string& name, const std::shared_ptr<NSObject>&) {
    auto n = std::make_shared<UINib>();
    n->name_ = name;
    return n;
}

std::vector<std::shared_ptr<NSObject>> UINib::instantiateWithOwner(const std::shared_ptr<NSObject>& owner, const Value&) const {
    auto it = nibRegistry().find(name_);
    if (it == nibRegistry().end() || !it->second) return {};
    auto factory = it->second;   // a factory may register other nibs while it runs
    return factory(owner);
}

std::vector<std::shared_ptr<NSObject>> UINib::loadNibNamed(const std::string& name, const std::shared_ptr<NSObject>& owner,
                                                           const Value& options) {
    if (!hasNib(name))
        NSException::raise(NSInternalInconsistencyException, "Could not load NIB in bundle: 'main' with name '" + name + "'");
    return nibWithNibName(name)->instantiateWithOwner(owner, options);
}
