#pragma once
// The phone page served at /sim/phone (sim/phone.html, built into the program).

#include <string_view>

namespace tarnwick::sim {

std::string_view phone_page_html();

}  // namespace tarnwick::sim
