/*
 * Implements the runtime class name and default description of NSObject, and a name-keyed class
 * registry guarded by one mutex. The registry map is created once and never destroyed; class
 * methods are copied out and called after the lock is released.
 */
#include "platform/foundation/NSObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

std::string classNameOf(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails.
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    // Drop namespaces and template arguments: "a::b::Foo<int>" -> "Foo".
    if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
    // Template arguments are cut first, so a "::" inside them, as in Foo<a::B>, cannot be taken as
    // the last qualifier.
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

std::string NSObject::className() const { return classNameOf(typeid(*this)); }

std::string NSObject::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
    return "<" + className() + buf;
}

namespace {
std::mutex& classRegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, ClassInfo>& classRegistry() {
    static std::map<std::string, ClassInfo>& r = *new std::map<std::string, ClassInfo>;
    return r;
}
}  // namespace

void ClassRegistry::add(ClassInfo info) {
    std::lock_guard lock(classRegistryMutex());
    auto name = info.name;
    classRegistry()[name] = std::move(info);
}

const ClassInfo* ClassRegistry::find(const std::string& name) {
    std::lock_guard lock(classRegistryMutex());
    auto it = classRegistry().find(name);
    // The pointer refers into the map: it stays valid because entries are never erased, but a
    // later add of the same name overwrites what it points to.
    return it == classRegistry().end() ? nullptr : &it->second;
}

bool ClassRegistry::callClassMethod(const std::string& className, const std::string& method) {
    std::function<void()> call;
    {
        std::lock_guard lock(classRegistryMutex());
        auto it = classRegistry().find(className);
        if (it == classRegistry().end()) return false;
        auto m = it->second.classMethods.find(method);
        if (m == it->second.classMethods.end() || !m->second) return false;
        call = m->second;
    }
    // Called unlocked, so the method may itself use the registry.
    call();
    return true;
}

std::vector<std::string> ClassRegistry::names() {
    std::lock_guard lock(classRegistryMutex());
    std::vector<std::string> out;
    for (auto& [k, v] : classRegistry()) out.push_back(k);
    return out;
}
