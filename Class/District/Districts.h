#pragma once
// Shanghai's 17 districts in their fixed order; a district's number is its position from 1. The
// district choice screen's toggles carry these numbers as tags, and the location code adds the
// located district's number to the preference "LYSelectedDistrict".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

const std::vector<std::string>& shanghaiDistricts();
// The number (1-17) of the first district, in list order, whose name occurs in `area`
// ("浦东新区" -> 12); nullopt for an empty area or none found.
std::optional<int> districtNumberInArea(std::string_view area);
