#pragma once
// The two checks that tie tags to the equations of derived tags: which names an equation uses
// that the configuration does not have, and whether a tag is used by some derived tag.

#include <string>

#include "equations/derived_point.h"
#include "store/stockroll.h"

namespace orvalis::editor::dialogs {

// A fresh equation object created by its ProgID; null when the evaluator is not registered.
ComPtr<IDerivedPoint> NewDerivedPoint();

// Whether `name` resolves in `device` by the rules of the missing-tag check: a tag of that name,
// a history value ("tag$iHist.pre") whose flag the tag has, or a tag of the device's HeartBeat
// or NetworkAnalyst sub-device named through it, or (for names containing "UserDefined") a tag
// of its derived sub-device.
bool ResolvesIn(IDevice* device, const std::string& name);

}  // namespace orvalis::editor::dialogs
