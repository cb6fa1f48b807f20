// A structure search as the server runs it, on a job's server folder or inside qlMain: the
// problem and settings it reads, and what it writes as it goes.
//
// Products, each written by one function here:
//   live messages      every report interval, a statistics message
//                        "Statistic_interm.txt Step s Rwp r Best Rwp b Temperature t
//                        Av Step Width w Acceptance Ratio a Cycle c" (" LowestnCC n" under type 2)
//                      and a structure message "Structure_interm.txt!Transformation i r11 ... tz"
//                        per motion group, "!Torsion j angle" per twister, and a closing "!";
//   the trajectory     one frame per report interval (server/trajectory_writer.h);
//   "Status.txt"       a few lines, rewritten at the end of each cycle and of the run;
//   "<seed>.xgd"       the summary grid, one row per cycle and one for the best, at the end;
//   "Quellan_Log.txt"  settings, a line per cycle, the result and the timings;
//   "dcOutFile.dat"    the best structure and the final curves (server/quellan_input.h).
// Numbers are written in the shortest form that reads back exactly, in the "C" locale. Step counts
// trials within the cycle and restarts with each cycle; Rwp is in percent everywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/qor_types.h"
#include "server/numerics/structure_search.h"
#include "server/quellan_input.h"

namespace Server {

class TrajectoryWriter;

// The names of the search's settings in the "Quellan" state.
constexpr const char kFigureOfMeritType[] = "FigureOfMeritType";
constexpr const char kNumberOfCycles[] = "NumberOfCycles";
constexpr const char kTrialsPerCycle[] = "TrialsPerCycle";
constexpr const char kReportInterval[] = "ReportInterval";
constexpr const char kRandomSeed[] = "RandomSeed";

// The settings from the structure-solution state's properties, found by name; a property that is
// missing keeps the default. Throws std::invalid_argument for values the search cannot run.
using PropertyLookup = std::function<std::optional<QorVariant>(const std::string&)>;
Numerics::SearchSettings SearchSettingsOf(const PropertyLookup& lookup);

// The search of an input file: the crystal, its groups and twisters, the pattern and its settings.
// Throws std::invalid_argument with the reason when the file describes nothing a search can run.
struct QuellanRunInput {
    Numerics::SearchProblem problem;
    Numerics::SearchSettings settings;
};
QuellanRunInput RunInputOf(const QuellanInput& input);

std::string StatisticsMessage(const Numerics::SearchReport& report, bool contacts);
std::string StructureMessage(const Numerics::SearchStructure& structure);

// Turns a running search into its products. A file product is written only when its path is
// given. Callbacks, each optional: a live message; a file written (its name, for the ready-file
// word and OnResultFile); the current trial at each report; the status lines at each rewrite.
class QuellanRecorder : public Numerics::SearchSink {
public:
    struct Files {
        std::string folder;          // the run's folder, ending in "/" (empty: no files but ...)
        std::string seedName;        // the grid's name
        std::string trajectoryPath;  // empty: none
    };
    struct Callbacks {
        std::function<void(const std::string&)> message;
        std::function<void(const std::string&)> fileWritten;
        std::function<void(const Numerics::SearchStructure&)> report;
        std::function<void(const std::vector<std::string>&)> status;
    };

    QuellanRecorder(const QuellanRunInput& input, Files files, Callbacks callbacks);
    ~QuellanRecorder() override;

    void Started(double startingTemperature, std::int64_t randomStructures) override;
    void Report(const Numerics::SearchReport& report) override;
    void CycleEnded(const Numerics::CycleSummary& summary,
                    const Numerics::SearchStructure& best) override;

    // The end of the run: the trajectory closed, the grid, the output file, the status and the
    // log written.
    void Finished(const Numerics::SearchResult& result);
    // A run that failed: the reason in the status text and the log; no output file.
    void Failed(const std::string& reason);

private:
    std::vector<std::string> StatusLines(const std::string& state) const;
    void WriteStatus(const std::string& state);
    void WriteText(const std::string& name, const std::string& text);
    void Log(const std::string& line);
    double Seconds() const;

    const QuellanRunInput& m_input;
    Files m_files;
    Callbacks m_callbacks;
    std::unique_ptr<TrajectoryWriter> m_trajectory;
    std::string m_log;
    std::vector<Numerics::CycleSummary> m_cycles;
    std::int64_t m_trials = 0;       // finished cycles' trials
    std::int64_t m_cycleTrials = 0;  // the current cycle's, as last reported
    double m_bestRwp = 0.0;
    double m_temperature = 0.0;
    bool m_haveBest = false;
    std::chrono::steady_clock::time_point m_start;
};

constexpr const char kQuellanOutputFile[] = "dcOutFile.dat";
constexpr const char kStatusFile[] = "Status.txt";
constexpr const char kLogFile[] = "Quellan_Log.txt";

// The job's program: the search of "dcInFile.dat" in the folder (ending in "/"), its files named
// by the seed name and written into that folder alone. False when it failed; the reason is then
// in the log and the status text, and there is no output file.
bool RunQuellanProgram(const std::string& folder, const std::string& seedName,
                       const QuellanRecorder::Callbacks& callbacks);

}  // namespace Server
