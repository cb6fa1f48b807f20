// Objects held by a host scope.
#include "frame/scope_objects.h"

// Counts the scope's contents and fetches the item numbered 1 only when the count is exactly one.
QorComPtr<IUnknown>& GetSingleScopeObject(const CQorUnknown*, QorComPtr<IUnknown>& object,
                                          IHFScope* scope) {
    // Released first, so a failing call leaves no stale object.
    object.Release();
    QorComPtr<IHFObjectCollection> contents;
    CheckStatus(Qor::CheckNullDereference(scope)->GetContents(contents.Out()));
    LONG count = 0;
    CheckStatus(contents->get_Count(&count));
    if (count == 1) CheckStatus(contents->Item(1, object.Out()));
    return object;
}
