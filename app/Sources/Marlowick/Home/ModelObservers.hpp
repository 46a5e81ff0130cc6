#pragma once
// Observation of a model's properties: observers are told which property changed, and only
// when its value really changed. While the model holds the list (hold()), what changes is
// told once the last hold is let go, in the order it changed (also a value changed back
// meanwhile): a model holds it while it applies what one event calls for, so that no
// observer reads it half-updated. Main thread only, like the model that owns the list.

#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace marlowick {

template <class Property>
class ModelObservers {
public:
    using Observer = std::function<void(Property)>;

    // The id unsubscribes; ids are never reused within one list.
    std::size_t subscribe(Observer observer) {
        const std::size_t id = nextId++;
        observers.emplace(id, std::move(observer));
        return id;
    }
    void unsubscribe(std::size_t id) { observers.erase(id); }

    void notify(Property property) {
        if (holds > 0) {
            heldBack.push_back(property);
            return;
        }
        // A copy: an observer may subscribe or unsubscribe while being told.
        const auto snapshot = observers;
        for (const auto& [id, observer] : snapshot) observer(property);
    }

    // Holds what is told until it is let go; holds nest.
    class Hold {
    public:
        explicit Hold(ModelObservers& held) : list(held) { ++list.holds; }
        ~Hold() { list.letGo(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ModelObservers& list;
    };
    [[nodiscard]] Hold hold() { return Hold(*this); }

    // Stores `value` and tells the observers, unless it equals what is stored.
    template <class T, class U>
    bool assign(T& stored, U&& value, Property property) {
        if (stored == value) return false;
        stored = std::forward<U>(value);
        notify(property);
        return true;
    }

private:
    void letGo() {
        if (--holds > 0) return;
        // Told with no hold left: what an observer changes meanwhile is told at once.
        for (const Property property : std::exchange(heldBack, {})) notify(property);
    }

    std::map<std::size_t, Observer> observers;
    std::size_t nextId = 1;
    int holds = 0;
    std::vector<Property> heldBack;
};

}  // namespace marlowick
