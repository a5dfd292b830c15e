// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every benchmark, then prints the ratios that the benchmarks recorded
// (ours against a baseline measured side by side in the same run).
#include "platform/clock/localzone.h"
#include "bench/benchapp.h"
#include "bench/ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::string, std::pair<double, double>> &table()
{
    static std::map<std::string, std::pair<double, double>> t;
    return t;
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With repetitions the median stands for the benchmark (mean and stddev carry its name too).
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            // A pair names the function, or the function with its arguments; the run's name may
            // carry "/iterations:3" and the like after them (the median's name is the run's: its
            // "_median" is not part of it).
            const std::string name = r.run_name.str();
            const std::string &function = r.run_name.function_name;
            const std::string withArgs =
                r.run_name.args.empty() ? function : function + '/' + r.run_name.args;
            const auto is = [&](const std::string &wanted) {
                return name == wanted || function == wanted || withArgs == wanted;
            };
            for (const auto &[label, names] : RatioPairs()) {
                if (is(names.first))
                    table()[label].first = r.GetAdjustedRealTime();
                if (is(names.second))
                    table()[label].second = r.GetAdjustedRealTime();
                // "name@counter": a counter of seconds an iteration measured in the same run
                const auto at = names.second.rfind('@');
                if (at != std::string::npos && is(names.second.substr(0, at))) {
                    const auto counter = r.counters.find(names.second.substr(at + 1));
                    if (counter != r.counters.end())
                        table()[label].second =
                            counter->second.value * benchmark::GetTimeUnitMultiplier(r.time_unit);
                }
            }
        }
    }
};

} // namespace

std::map<std::string, std::pair<std::string, std::string>> &RatioPairs()
{
    static std::map<std::string, std::pair<std::string, std::string>> pairs;
    return pairs;
}

int main(int argc, char **argv)
{
    PrepareLocalTimeZone(); // as the program does
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    EndBenchApplication();
    for (const auto &[label, times] : table()) {
        if (times.first > 0 && times.second > 0)
            std::printf("ratio %-40s ours/baseline = %.2f\n", label.c_str(), times.first / times.second);
    }
    return 0;
}
