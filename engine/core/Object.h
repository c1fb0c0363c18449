#pragma once
// Every engine object (scene objects, components, loaded assets) derives from
// Object and owns one slot in the object table. A slot's generation grows when
// its object dies, so an ObjectId or Ref taken earlier reads as absent
// afterwards instead of dangling.

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::core {

struct ObjectId {
    uint32_t index = 0;      // 0 is never used: a zero id means "none"
    uint32_t generation = 0;
    constexpr explicit operator bool() const { return index != 0; }
    constexpr bool operator==(const ObjectId&) const = default;
};

class Object {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectId Id() const { return _id; }
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    // True once destruction has been requested (it may still be pending until
    // the end of the frame). The object is still alive until then.
    bool IsDestroyRequested() const { return _destroy_requested; }

    // Number of live objects; tests use it to find leaks.
    static std::size_t LiveCount();
    // The live object of `id`, or nullptr when it has been destroyed.
    static Object* Resolve(ObjectId id);

protected:
    Object();
    explicit Object(std::string name);

private:
    friend class Engine;
    friend class GameObject;
    ObjectId _id;
    std::string _name;
    bool _destroy_requested = false;
};

// The alive test: a weak reference that reads as absent once its object is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {} // NOLINT: a null reference reads naturally as `= nullptr`
    Ref(T* object) : _id(object ? static_cast<const Object*>(object)->Id() : ObjectId{}) {} // NOLINT
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& other) : _id(other.Id()) {} // NOLINT

    // The object, or nullptr when it was never set or has been destroyed.
    T* Get() const {
        Object* o = Object::Resolve(_id);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    ObjectId Id() const { return _id; }
    void Reset() { _id = {}; }
    bool operator==(const Ref& o) const { return _id == o._id; }
    bool operator==(const T* o) const { return Get() == o; }

private:
    ObjectId _id;
};

// Alive test for a raw pointer that may be stale: true only if `object` is the
// live object in the slot it claims.
template <class T>
bool IsAlive(const Ref<T>& ref) { return ref.IsAlive(); }

} // namespace engine::core
