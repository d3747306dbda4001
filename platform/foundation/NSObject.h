#pragma once
// The root of every reference type. Objects live in std::shared_ptr; "assign" references
// (delegates, targets, parents) are std::weak_ptr locked at the moment of each call.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    // Runtime class name of the most derived class, e.g. "OpinionViewController".
    virtual std::string className() const;
    // "<ClassName: 0x...>" unless a class says more.
    virtual std::string description() const;

    // A shared/weak reference to this object as T (the object must already be owned by a shared_ptr).
    template <class T = NSObject>
    std::shared_ptr<T> self() { return std::dynamic_pointer_cast<T>(shared_from_this()); }
    template <class T = NSObject>
    std::shared_ptr<const T> self() const { return std::dynamic_pointer_cast<const T>(shared_from_this()); }
    template <class T = NSObject>
    std::weak_ptr<T> weakSelf() { return self<T>(); }

    template <class T>
    bool isKindOf() const { return dynamic_cast<const T*>(this) != nullptr; }

    // Associated objects (retained, nonatomic): kept under a key for as long as this object lives.
    void setAssociatedObject(const std::string& key, std::shared_ptr<NSObject> value) {
        if (value) associated_[key] = std::move(value);
        else associated_.erase(key);
    }
    std::shared_ptr<NSObject> associatedObject(const std::string& key) const {
        auto it = associated_.find(key);
        return it == associated_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, std::shared_ptr<NSObject>> associated_;
};

// Demangled, namespace-free name of a C++ type as the platform would print a class name.
std::string classNameOf(const std::type_info& type);

// Classes looked up by name at run time (the platform's NSClassFromString), with the
// class methods callers ask for by name (for example "attemptDealloc").
struct ClassInfo {
    std::string name;
    std::function<std::shared_ptr<NSObject>()> create;                 // alloc + init; may be empty
    std::map<std::string, std::function<void()>> classMethods;          // name -> call
};

class ClassRegistry {
public:
    static void add(ClassInfo info);                          // replaces an entry of the same name
    static const ClassInfo* find(const std::string& name);    // nullptr when unknown
    // Calls a class method by name; false when the class or the method is unknown.
    static bool callClassMethod(const std::string& className, const std::string& method);
    static std::vector<std::string> names();
};
