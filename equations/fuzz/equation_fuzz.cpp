// Puts arbitrary text as an equation, gives its tags arbitrary values and runs it.
// Input: equation text, then optionally a 0xFF byte followed by value texts separated by 0xFE.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"

using orvalis::equations::CDerivedPoint;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view equation = input;
    std::vector<std::string_view> values;
    // "x\xFFa\xFEb" gives equation "x" and values "a" and "b"; without 0xFF the whole input is the
    // equation.
    if (const auto split = input.find('\xFF'); split != std::string_view::npos) {
        equation = input.substr(0, split);
        std::string_view rest = input.substr(split + 1);
        for (;;) {
            const auto sep = rest.find('\xFE');
            values.push_back(rest.substr(0, sep));
            if (sep == std::string_view::npos)
                break;
            rest.remove_prefix(sep + 1);
        }
    }

    ComPtr<IDerivedPoint> point;
    // Anything but S_OK skips the input.
    if (CDerivedPoint::Create(IID_IDerivedPoint, point.OutVoid()) != S_OK)
        return 0;
    point->put_Equation(Bstr(equation));

    std::vector<Bstr> names;
    Bstr name;
    // Restarting the cursor on the first call lists every used name once.
    for (HRESULT hr = point->get_ItemsUsed(VARIANT_TRUE, &name); hr == S_OK;
         hr = point->get_ItemsUsed(VARIANT_FALSE, &name)) {
        names.push_back(name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        Variant value;
        if (!values.empty()) {
            // Values repeat in turn when there are more tags than value texts.
            std::string_view text = values[i % values.size()];
            // "E" sends an empty value, so val() of that tag throws.
            if (text == "E") {
                value = Variant();
            } else if (!text.empty() && text[0] == 'D') {
                // A "D" text gives a double from its length, "Dxx" giving 1.0, to reach the
                // decimal point path.
                value = Variant(static_cast<double>(text.size()) / 3.0);
            } else {
                value = Variant(text);
            }
        } else {
            value = Variant(static_cast<std::int32_t>(i));
        }
        point->put_Value(names[i], value);
    }
    Variant result;
    // The second run reuses the cached program and tag texts made by the first.
    point->ExecuteCode(&result);
    point->ExecuteCode(&result);
    return 0;
}
