/*
 * Holds the fixed district list and maps an area text to a district number by searching for each
 * name as a substring.
 */
#include "Class/District/Districts.h"

const std::vector<std::string>& shanghaiDistricts() {
    static const std::vector<std::string> names = {"黄浦", "徐汇", "长宁", "静安", "普陀", "闸北",
                                                   "虹口", "杨浦", "闵行", "宝山", "嘉定", "浦东",
                                                   "金山", "松江", "青浦", "奉贤", "崇明"};
    return names;
}

std::optional<int> districtNumberInArea(std::string_view area) {
    if (area.empty()) return std::nullopt;
    const auto& names = shanghaiDistricts();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (area.find(names[i]) != std::string_view::npos) return int(i + 1);
    return std::nullopt;
}
