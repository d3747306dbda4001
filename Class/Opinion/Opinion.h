#pragma once
// The poll records: a question (Opinion) with its options (Polls), and the option button of the
// voting controls (PollsButton).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Base/Button.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIKitDefines.h"

// One option of a question.
class Polls : public NSObject {
public:
    const std::string& optionId() const { return optionId_; }
    void setOptionId(std::string v) { optionId_ = std::move(v); }
    const std::string& content() const { return content_; }
    void setContent(std::string v) { content_ = std::move(v); }
    float count() const { return count_; }
    void setCount(float v) { count_ = v; }
    float percent() const { return percent_; }
    void setPercent(float v) { percent_ = v; }
    // The option's 1-based position in its question.
    int pollId() const { return pollId_; }
    void setPollId(int v) { pollId_ = v; }

private:
    std::string optionId_, content_;
    float count_ = 0, percent_ = 0;
    int pollId_ = 0;
};

// One question.
class Opinion : public NSObject {
public:
    const std::string& optionId() const { return optionId_; }
    void setOptionId(std::string v) { optionId_ = std::move(v); }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    // The creation date as display text.
    const std::string& date() const { return date_; }
    void setDate(std::string v) { date_ = std::move(v); }
    // The end time as the service sends it (seconds since 1970, as text).
    const std::string& endDatetime() const { return endDatetime_; }
    void setEndDatetime(std::string v) { endDatetime_ = std::move(v); }
    double endTime() const { return endTime_; }
    void setEndTime(double v) { endTime_ = v; }
    const std::optional<std::string>& startDatetime() const { return startDatetime_; }
    void setStartDatetime(std::optional<std::string> v) { startDatetime_ = std::move(v); }
    const std::optional<std::string>& total() const { return total_; }
    void setTotal(std::optional<std::string> v) { total_ = std::move(v); }
    // 0 one answer, 1 several answers.
    int mode() const { return mode_; }
    void setMode(int v) { mode_ = v; }
    std::vector<std::shared_ptr<Polls>>& pollsMutArray() { return pollsMutArray_; }
    const std::vector<std::shared_ptr<Polls>>& pollsMutArray() const { return pollsMutArray_; }
    void setPollsMutArray(std::vector<std::shared_ptr<Polls>> v) { pollsMutArray_ = std::move(v); }
    // One answer: the chosen option's 1-based position; 0 = none.
    int selectedNum() const { return selectedNum_; }
    void setSelectedNum(int v) { selectedNum_ = v; }
    // Several answers: the ticked positions as decimal texts, in ticking order; absent until the
    // first tick.
    std::optional<std::vector<std::string>>& selectedNumsMutArr() { return selectedNumsMutArr_; }
    const std::optional<std::vector<std::string>>& selectedNumsMutArr() const { return selectedNumsMutArr_; }
    void setSelectedNumsMutArr(std::optional<std::vector<std::string>> v) { selectedNumsMutArr_ = std::move(v); }
    bool finished() const { return finished_; }
    void setFinished(bool v) { finished_ = v; }
    bool folded() const { return folded_; }
    void setFolded(bool v) { folded_ = v; }
    const NSIndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(NSIndexPath v) { indexPath_ = v; }

    int pollsNum() const { return static_cast<int>(pollsMutArray_.size()); }
    // The sum of the options' counts; 0 without options.
    float totalNum() const;
    // The option's count over totalNum (not a number when the total is 0).
    float percentPoll(const Polls& poll) const;

private:
    std::string optionId_, title_, date_, endDatetime_;
    double endTime_ = 0;
    std::optional<std::string> startDatetime_, total_;
    int mode_ = 0;
    std::vector<std::shared_ptr<Polls>> pollsMutArray_;
    int selectedNum_ = 0;
    std::optional<std::vector<std::string>> selectedNumsMutArr_;
    bool finished_ = false, folded_ = false;
    NSIndexPath indexPath_{};
};

// The option button of the voting controls; numTag is the option's 0-based index.
class PollsButton : public Button {
public:
    int numTag() const { return numTag_; }
    void setNumTag(int v) { numTag_ = v; }

private:
    int numTag_ = 0;
};
