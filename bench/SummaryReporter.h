// Prints Google Benchmark's usual console output and keeps each benchmark's
// rate, so that one table of rates, ratios and targets can follow the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "BenchInputs.h"

namespace kovex::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output is meant to be kept in logs and documents.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& rRuns) override;
    // The table; benchmarks that did not run (filtered out, failed) show "-".
    void PrintSummary(std::ostream& rOut, const BenchInputs& rInputs) const;

private:
    // Bytes per second by "name#threads": the median aggregate when
    // repetitions produced one, else the median of the single runs.
    double Rate(const std::string& sName, int nThreads) const;

    std::map<std::string, std::vector<double>> m_runRates;
    std::map<std::string, double> m_medianRates;
    std::map<std::string, std::string> m_errors;
};

}  // namespace kovex::bench
