// The reflection list and the powder utilities of the stand-in server library.
#include "server/reflection_list.h"

#include "host/host_log.h"
#include "wemu/wemu_object.h"

namespace {
// Keeps reflections in a growing vector and hands out copies by a one-based index. A producer
// empties the list with Clear and then calls Add for each reflection. ReflectionsOf reads a list
// back through get_Count and Item alone, so it does not depend on this class.
class ReflectionList final : public WemuObject<IQZReflectionList> {
public:
    HRESULT Clear() override {
        HOST_ENTER("IQZReflectionList::Clear");
        m_items.clear();
        return S_OK;
    }
    HRESULT Add(const ListedReflection& reflection) override {
        m_items.push_back(reflection);
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT Item(LONG index, ListedReflection* reflection) override {
        if (!reflection) return E_POINTER;
        // The lower bound needs its own test: 0 would pass the size test and then address the
        // element before the first. With 3 reflections, 1 to 3 are accepted, and 0 and 4 are
        // refused.
        if (index < 1 || static_cast<std::size_t>(index) > m_items.size()) return E_INVALIDARG;
        *reflection = m_items[index - 1];
        return S_OK;
    }

private:
    std::vector<ListedReflection> m_items;
};

class PowderUtilities final : public WemuObject<IQZPowderUtilities> {
public:
    HRESULT get_Version(LONG* version) override {
        if (!version) return E_POINTER;
        *version = 1;
        return S_OK;
    }
};
}  // namespace

namespace Server {
IQZReflectionList* NewReflectionList() {
    return new ReflectionList;
}
IQZPowderUtilities* NewPowderUtilities() {
    return new PowderUtilities;
}

std::vector<ListedReflection> ReflectionsOf(IQZReflectionList* list) {
    std::vector<ListedReflection> items;
    LONG count = 0;
    // A null list or a failed count gives an empty vector, which a caller cannot tell from an
    // empty list.
    if (!list || FAILED(list->get_Count(&count))) return items;
    for (LONG i = 1; i <= count; ++i) {
        ListedReflection item{};
        // An item that cannot be read is left out, so the result can be shorter than the count.
        if (SUCCEEDED(list->Item(i, &item))) items.push_back(item);
    }
    return items;
}
}  // namespace Server
