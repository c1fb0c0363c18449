#pragma once
// A plain process-wide object built by the first read of Instance() with T's
// parameterless constructor, and never released or replaced. Main thread only.
//
//   class Settings : public Vantrel::Singleton<Settings> { ... };
//   Settings::Instance()->...

namespace Vantrel {

template <class T>
class Singleton {
public:
    Singleton() = default;

    static T* Instance() {
        if (!inst) inst = new T();
        return inst;
    }
    static T* Ins() { return Instance(); }

private:
    // Deliberately never deleted: the object lives as long as the process.
    static inline T* inst = nullptr;
};

} // namespace Vantrel
