// The module's interfaces, one table of them: the type library "KTXQuarzel" carried as data, the
// type-information holder of each dispatch interface, and the interfaces registered with the
// type library. Adding an interface to the module adds one row there.
#pragma once

#include <vector>

#include "wemu/wemu.h"

class _CTypeInfoHolder;

const TypeLibData& QuarzelTypeLibrary();

// The one holder of a dispatch interface; raises E_NOINTERFACE for an interface without members.
_CTypeInfoHolder& TypeInfoHolderOf(REFIID iid);

// Every interface of the table, in the order of the table, which is the order of registration.
std::vector<const IID*> RegisteredInterfaces();

// Dispatch identifiers: the IHFLogic members first, then the interface's own operations in slot
// order, numbered from this base as the type-library compiler numbers them.
constexpr DISPID kFirstDispId = 0x60020000;
