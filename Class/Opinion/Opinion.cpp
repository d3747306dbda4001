/*
 * Sums the options' counts and gives one option's share of that sum.
 */
#include "Class/Opinion/Opinion.h"

float Opinion::totalNum() const {
    float total = 0;
    for (const auto& poll : pollsMutArray_) total += poll->count();
    return total;
}

float Opinion::percentPoll(const Polls& poll) const { return poll.count() / totalNum(); }
