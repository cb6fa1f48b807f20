// The module's type library "KTXQuarzel", carried as data.
#pragma once

#include "wemu/wemu.h"

const TypeLibData& QuarzelTypeLibrary();

// Dispatch identifiers: the IHFLogic members first, then the interface's own operations in slot
// order, numbered from this base as the type-library compiler numbers them.
constexpr DISPID kFirstDispId = 0x60020000;
