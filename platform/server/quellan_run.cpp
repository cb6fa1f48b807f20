// A structure search as the server runs it, and what it writes.
#include "server/quellan_run.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "host/host_log.h"
#include "host/whole_file.h"
#include "server/symmetry_expansion.h"
#include "server/trajectory_writer.h"

namespace Server {
namespace {

using Host::FormatNumber;

// Runs a structure search from the text file in a folder and leaves its results there.
// RunQuellanProgram reads the file, RunInputOf and SearchSettingsOf turn it into a problem and
// settings, with defaults for settings that are absent or empty, and the search then calls a
// QuellanRecorder as it goes. The recorder gathers log lines, trial counts and the best Rwp in its
// members, passes messages on through callbacks, and writes its files at the end in Finished or
// Failed. Status is the exception, as it is also written after a cycle. Errors travel as
// exceptions up to RunQuellanProgram, which makes them a reason text.
std::int64_t WholeSetting(const PropertyLookup& lookup, const char* name, std::int64_t fallback) {
    const std::optional<QorVariant> value = lookup(name);
    if (!value || value->IsEmpty()) return fallback;
    if (!value->IsInteger())
        throw std::invalid_argument(std::string("the setting \"") + name + "\" is not a number");
    return value->GetInteger();
}

// The one-line texts of the grid format, quoted.
std::string Quoted(const std::string& text) {
    // A backslash goes before quotes and backslashes, so that a quote inside the text does not end
    // it. Other characters pass unchanged, line breaks included, which is why the text has to be a
    // single line.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Begins with the defaults of Numerics::SearchSettings and replaces those the lookup knows.
// Settings that are out of range end in std::invalid_argument here, before a recorder exists or a
// trajectory is created.
Numerics::SearchSettings SearchSettingsOf(const PropertyLookup& lookup) {
    Numerics::SearchSettings settings;
    const std::int64_t type = WholeSetting(lookup, kFigureOfMeritType, 0);
    // The range is tested on the integer, because a cast to the enumeration would accept any
    // number without complaint.
    if (type < 0 || type > 2)
        throw std::invalid_argument("FigureOfMeritType is 0, 1 or 2 (got " + std::to_string(type) +
                                    ")");
    settings.figureOfMerit = static_cast<Numerics::FigureOfMerit>(type);
    // The current value is handed in as the fallback, so a missing setting keeps the default and
    // the defaults stay in one place.
    settings.cycles = WholeSetting(lookup, kNumberOfCycles, settings.cycles);
    settings.trialsPerCycle = WholeSetting(lookup, kTrialsPerCycle, settings.trialsPerCycle);
    settings.reportInterval = WholeSetting(lookup, kReportInterval, settings.reportInterval);
    // Without a RandomSeed the seed is 1, not something drawn from the clock, and the log and the
    // output name it either way.
    const std::int64_t seed = WholeSetting(lookup, kRandomSeed, 1);
    // Must come before the cast to unsigned, which would make 18446744073709551615 of -1.
    if (seed < 0) throw std::invalid_argument("RandomSeed is not negative");
    settings.seed = static_cast<std::uint64_t>(seed);
    Numerics::ValidateSearchSettings(settings);
    // The trajectory keeps the step in 32 bits.
    if (settings.trialsPerCycle > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("TrialsPerCycle exceeds what the trajectory can count");
    return settings;
}

// Checks what the file format allows but the search cannot use, and converts the rest to the types
// of Numerics. The first check that fails supplies the reason the user sees, so their order
// decides which of several problems is named.
QuellanRunInput RunInputOf(const QuellanInput& input) {
    if (input.periodicity != 3)
        throw std::invalid_argument("the model is not a 3D crystal (periodicity " +
                                    std::to_string(input.periodicity) + ")");
    // The reason stored in place of the settings becomes the message of the exception. Past this
    // line the optional holds a value, which the dereference further down depends on.
    if (!input.patternSettings) throw std::invalid_argument(input.patternSettingsProblem);
    QuellanRunInput run;
    Numerics::SearchProblem& problem = run.problem;
    problem.cell = input.cell;
    for (const std::string& triplet : input.symmetryOperators)
        problem.operators.push_back(ParseTriplet(triplet));
    problem.atoms = input.atoms;
    // The conversion to std::size_t expects indices that are not negative. ReadQuellanInput
    // ensures this; code that fills a QuellanInput in another way has to do the same.
    for (const std::vector<long>& group : input.motionGroups)
        problem.groups.push_back({std::vector<std::size_t>(group.begin(), group.end())});
    for (const QuellanInput::Twister& t : input.torsionTwisters)
        problem.twisters.push_back({static_cast<std::size_t>(t.a), static_cast<std::size_t>(t.b),
                                    static_cast<std::size_t>(t.c), static_cast<std::size_t>(t.d),
                                    std::vector<std::size_t>(t.moving.begin(), t.moving.end())});
    // "pattern 0" is valid text for the reader, so an empty pattern has to be caught here.
    if (input.twoTheta.empty()) throw std::invalid_argument("the experimental pattern is empty");
    problem.twoTheta = input.twoTheta;
    problem.observed = input.intensity;
    problem.pattern = *input.patternSettings;
    // The lookup goes through the solution state in order and takes the first property of that
    // name. One that is not there gives nullopt, which WholeSetting answers with its fallback.
    run.settings = SearchSettingsOf([&](const std::string& name) -> std::optional<QorVariant> {
        for (const auto& [property, value] : input.solutionState)
            if (property == name) return value;
        return std::nullopt;
    });
    return run;
}

// One line of labelled values, such as "Statistic_interm.txt Step 500 Rwp 14.2 Best Rwp 12.5 ...".
// The values of the current structure come through report.current, which must not be null.
std::string StatisticsMessage(const Numerics::SearchReport& report, bool contacts) {
    std::string text = "Statistic_interm.txt Step " + std::to_string(report.step) + " Rwp " +
                       FormatNumber(report.current->rwp) + " Best Rwp " +
                       FormatNumber(report.bestRwp) + " Temperature " +
                       FormatNumber(report.temperature) + " Av Step Width " +
                       FormatNumber(report.stepWidth) + " Acceptance Ratio " +
                       FormatNumber(report.acceptance) + " Cycle " + std::to_string(report.cycle);
    if (contacts) text += " LowestnCC " + std::to_string(report.lowestContacts);
    return text;
}

// Entries are set apart by "!", which also closes the message. A single unmoved group and one
// torsion give "Structure_interm.txt!Transformation 1 1 0 0 0 1 0 0 0 1 0 0 0!Torsion 1 1.5!": the
// number of the group, nine rotation elements by rows, then three of the translation.
std::string StructureMessage(const Numerics::SearchStructure& structure) {
    std::string text = "Structure_interm.txt";
    for (std::size_t g = 0; g < structure.moves.size(); ++g) {
        text += "!Transformation " + std::to_string(g + 1);
        for (const auto& row : structure.moves[g].rotation)
            for (double element : row) text += " " + FormatNumber(element);
        for (double element : structure.moves[g].translation) text += " " + FormatNumber(element);
    }
    for (std::size_t t = 0; t < structure.angles.size(); ++t)
        text += "!Torsion " + std::to_string(t + 1) + " " + FormatNumber(structure.angles[t]);
    return text + "!";
}

// The clock starts with construction, so the times and rates reported later cover everything since
// then. The opening lines of the log are collected in memory; no file is written yet.
QuellanRecorder::QuellanRecorder(const QuellanRunInput& input, Files files, Callbacks callbacks)
    : m_input(input),
      m_files(std::move(files)),
      m_callbacks(std::move(callbacks)),
      m_start(std::chrono::steady_clock::now()) {
    const Numerics::SearchSettings& s = input.settings;
    const Numerics::SearchProblem& p = input.problem;
    Log("Quellan structure search" +
        (m_files.seedName.empty() ? std::string() : " " + m_files.seedName));
    Log("Model: " + std::to_string(p.atoms.size()) + " atoms, " + std::to_string(p.groups.size()) +
        " motion groups, " + std::to_string(p.twisters.size()) + " torsion twisters, " +
        std::to_string(p.operators.size()) + " symmetry operators");
    // front and back need at least one point. RunQuellanProgram also makes a recorder for input
    // that could not be read, and its pattern is empty.
    if (!p.twoTheta.empty())
        Log("Pattern: " + std::to_string(p.twoTheta.size()) + " points from " +
            FormatNumber(p.twoTheta.front()) + " to " + FormatNumber(p.twoTheta.back()) +
            " degrees two-theta, taken as background-free");
    Log("Settings: FigureOfMeritType " + std::to_string(static_cast<int>(s.figureOfMerit)) +
        ", NumberOfCycles " + std::to_string(s.cycles) + ", TrialsPerCycle " +
        std::to_string(s.trialsPerCycle) + ", ReportInterval " + std::to_string(s.reportInterval) +
        ", RandomSeed " + std::to_string(s.seed));
}

QuellanRecorder::~QuellanRecorder() = default;

// Has to be called before the first Report if frames are to be kept, since the trajectory writer
// is made here. Without a path m_trajectory stays null, and the other methods test for that.
void QuellanRecorder::Started(double startingTemperature, std::int64_t randomStructures) {
    Log("Starting temperature " + FormatNumber(startingTemperature) +
        ", the spread of the cost of " + std::to_string(randomStructures) + " random structures");
    // Made once the search has taken the problem, so that a problem it refuses leaves no file.
    if (!m_files.trajectoryPath.empty()) {
        const Numerics::SearchSettings& s = m_input.settings;
        TrajectoryHeader header;
        header.title = "Quellan structure search " + m_files.seedName;
        // The header fixes the number of atoms, and Report then fills the frames from the
        // Cartesian positions of the current structure.
        header.atomCount = static_cast<std::int32_t>(m_input.problem.atoms.size());
        header.firstString = "Quellan";
        header.secondString =
            "FigureOfMeritType " + std::to_string(static_cast<int>(s.figureOfMerit));
        m_trajectory = std::make_unique<TrajectoryWriter>(m_files.trajectoryPath, header);
    }
}

// Brings the counters up to date first, then sends the statistics and the structure as messages,
// adds a frame to the trajectory, and hands the structure to the report callback last. Callbacks
// that are not set are skipped.
void QuellanRecorder::Report(const Numerics::SearchReport& report) {
    const Numerics::SearchStructure& current = *report.current;
    // The step counts within the running cycle, so it replaces the earlier value instead of being
    // added. With 1000 trials from finished cycles and step 300 now, StatusLines shows 1300.
    m_cycleTrials = report.step;
    m_temperature = report.temperature;
    // The first report sets the best without a comparison; after that only a lower value replaces
    // it, so a later cycle that does worse leaves the best of the run in place.
    if (!m_haveBest || report.bestRwp < m_bestRwp) m_bestRwp = report.bestRwp;
    m_haveBest = true;
    if (m_callbacks.message) {
        m_callbacks.message(StatisticsMessage(
            report, m_input.settings.figureOfMerit == Numerics::FigureOfMerit::WithContactPenalty));
        m_callbacks.message(StructureMessage(current));
    }
    if (m_trajectory) {
        TrajectoryFrame frame;
        // The narrowing relies on the limit SearchSettingsOf puts on TrialsPerCycle, which keeps a
        // step within a cycle inside 32 bits.
        frame.stepNumber = static_cast<std::int32_t>(report.step);
        frame.temperature = report.temperature;
        frame.energy = current.cost;
        frame.rwp = current.rwp;
        // The trajectory keeps the coordinates as three separate arrays, so atom i is found at
        // index i of each.
        for (const Numerics::Vector3& r : current.cartesian) {
            frame.x.push_back(r[0]);
            frame.y.push_back(r[1]);
            frame.z.push_back(r[2]);
        }
        m_trajectory->WriteFrame(frame);
    }
    if (m_callbacks.report) m_callbacks.report(current);
}

// The summary has to be stored before the status is written, because StatusLines works out the
// cycle to show from the number of stored summaries.
void QuellanRecorder::CycleEnded(const Numerics::CycleSummary& summary,
                                 const Numerics::SearchStructure&) {
    m_cycles.push_back(summary);
    // The finished cycle's trials move into the total and the count of the running cycle goes back
    // to 0 with them; leaving out the second step would count these trials twice.
    m_trials += summary.trials;
    m_cycleTrials = 0;
    m_temperature = summary.finalTemperature;
    std::string line = "Cycle " + std::to_string(summary.cycle) + ": best Rwp " +
                       FormatNumber(summary.bestRwp) + " %, cost " +
                       FormatNumber(summary.bestCost) + ", " + std::to_string(summary.trials) +
                       " trials, acceptance " + FormatNumber(summary.acceptance) +
                       ", final temperature " + FormatNumber(summary.finalTemperature);
    if (m_input.settings.figureOfMerit == Numerics::FigureOfMerit::WithContactPenalty)
        line += ", LowestnCC " + std::to_string(summary.lowestContacts);
    Log(line);
    WriteStatus("running");
}

std::vector<std::string> QuellanRecorder::StatusLines(const std::string& state) const {
    const Numerics::SearchSettings& s = m_input.settings;
    const std::int64_t trials = m_trials + m_cycleTrials;
    const double seconds = Seconds();
    // The cycle shown is the one in progress, held at the last: of 10 cycles, 3 finished give
    // "Cycle 4 of 10", and 10 finished give 10 rather than 11. The rate is 0 while no time has
    // passed, which avoids a division by zero.
    std::vector<std::string> lines = {
        "Quellan structure search" +
            (m_files.seedName.empty() ? std::string() : " " + m_files.seedName),
        "Cycle " + std::to_string(std::min<std::int64_t>(m_cycles.size() + 1, s.cycles)) + " of " +
            std::to_string(s.cycles),
        "Trials " + std::to_string(trials) + " of " + std::to_string(s.cycles * s.trialsPerCycle),
        "Best Rwp " + (m_haveBest ? FormatNumber(m_bestRwp) + " %" : std::string("none yet")),
        "Temperature " + FormatNumber(m_temperature),
        "Trials per second " +
            std::to_string(seconds > 0.0 ? std::llround(static_cast<double>(trials) / seconds) : 0),
        state};
    return lines;
}

// The callback gets the lines even without a folder, so a run that leaves no files can still be
// followed. With a folder, the status file is written as a whole with the new state.
void QuellanRecorder::WriteStatus(const std::string& state) {
    const std::vector<std::string> lines = StatusLines(state);
    if (m_callbacks.status) m_callbacks.status(lines);
    if (m_files.folder.empty()) return;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WriteText(kStatusFile, text);
}

// The name is appended to the folder as it stands, so the folder has to end with its separator. A
// failed write throws, and the fileWritten callback is reached only after a successful one.
void QuellanRecorder::WriteText(const std::string& name, const std::string& text) {
    if (FAILED(Host::WriteWholeFile(m_files.folder + name, text)))
        throw std::runtime_error("the file " + name + " cannot be written");
    if (m_callbacks.fileWritten) m_callbacks.fileWritten(name);
}

// Lines are collected in memory; Finished and Failed write them to disk, and only when there is a
// folder.
void QuellanRecorder::Log(const std::string& line) {
    m_log += line + "\n";
}

// The steady clock does not jump when the system time is set, so the difference cannot become
// negative.
double QuellanRecorder::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// Called after the search has returned. A write that fails throws out of here, and
// RunQuellanProgram then reports the run through Failed, even if some of the files are already
// there.
void QuellanRecorder::Finished(const Numerics::SearchResult& result) {
    if (m_trajectory) m_trajectory->Close();
    const bool contacts =
        m_input.settings.figureOfMerit == Numerics::FigureOfMerit::WithContactPenalty;
    // The result of the search replaces the best gathered from the reports, so the final status
    // agrees with the output file.
    m_bestRwp = result.best.rwp;
    m_haveBest = true;
    m_cycleTrials = 0;
    // fit.rwp is a fraction while best.rwp is already in percent, hence the factor: 0.125 is
    // logged as 12.5 %.
    Log("Result: best Rwp " + FormatNumber(result.best.rwp) + " % (cost " +
        FormatNumber(result.best.cost) + ") in cycle " + std::to_string(result.bestCycle) +
        "; Rwp of its simulated pattern " + FormatNumber(100.0 * result.fit.rwp) + " %");
    const double seconds = Seconds();
    // Rounded to milliseconds by way of whole numbers: 1.23456 s becomes 1235 / 1000 = 1.235.
    Log("Time: " + FormatNumber(std::round(seconds * 1000.0) / 1000.0) + " s, " +
        std::to_string(seconds > 0.0 ? std::llround(static_cast<double>(result.trials) / seconds)
                                     : 0) +
        " trials per second");
    if (m_files.folder.empty()) {
        WriteStatus("finished");
        return;
    }

    // The summary grid: a row per cycle, then the best of the run.
    const char* titles[] = {"Cycle",  "Best Rwp (%)", "Cost",
                            "Trials", "Acceptance",   "Final temperature"};
    // The announced rows are the cycles and one more for the best, and the 6 columns have to match
    // both the titles and the cells that row writes.
    std::string grid = "xgd 1\nname " + Quoted(m_files.seedName) + "\nidentifier " +
                       Quoted(m_files.seedName) + "\nactive 1\nselection 0 0 0 0 0\nsheet " +
                       Quoted("Summary") + "\ncolumns 6\nrows " +
                       std::to_string(result.cycles.size() + 1) + "\n";
    for (int c = 0; c < 6; ++c)
        grid += "title " + std::to_string(c + 1) + " " + Quoted(titles[c]) + "\n";
    // Writes a row's six cells, addressed by column and then row, both from 1: the best Rwp of the
    // third row is "cell 2 3 real 12.5". The first cell comes with its own type word, since it is
    // a number for a cycle and a text for the last row.
    const auto row = [&](std::size_t r, const std::string& first, const Numerics::CycleSummary& c) {
        const std::string at = " " + std::to_string(r) + " ";
        grid += "cell 1" + at + first + "\ncell 2" + at + "real " + FormatNumber(c.bestRwp) +
                "\ncell 3" + at + "real " + FormatNumber(c.bestCost) + "\ncell 4" + at + "real " +
                FormatNumber(static_cast<double>(c.trials)) + "\ncell 5" + at + "real " +
                FormatNumber(c.acceptance) + "\ncell 6" + at + "real " +
                FormatNumber(c.finalTemperature) + "\n";
    };
    for (std::size_t i = 0; i < result.cycles.size(); ++i)
        row(i + 1, "int " + std::to_string(result.cycles[i].cycle), result.cycles[i]);
    // bestCycle counts from 1, so cycle 3 is found at index 2. It has to name one of the cycles in
    // the result.
    row(result.cycles.size() + 1,
        "text " + Quoted("Best (cycle " + std::to_string(result.bestCycle) + ")"),
        result.cycles[static_cast<std::size_t>(result.bestCycle - 1)]);
    grid += "end\n";

    QuellanOutput output;
    output.bestRwp = result.best.rwp;
    // The structure holds positions without elements; these come from the problem's atoms at the
    // same index, so both lists must have the same order.
    for (std::size_t i = 0; i < result.best.cartesian.size(); ++i)
        output.atoms.push_back({m_input.problem.atoms[i].element, result.best.cartesian[i]});
    output.twoTheta = result.twoTheta;
    output.observed = result.observed;
    output.calculated = result.calculated;
    QuellanOutput::Search search;
    search.seed = m_input.settings.seed;
    search.figureOfMerit = static_cast<long>(m_input.settings.figureOfMerit);
    search.cost = result.best.cost;
    // -1 means that contacts were not counted, which keeps it apart from a count of 0.
    search.closeContacts = contacts ? static_cast<long>(result.best.closeContacts) : -1;
    for (const Numerics::GroupMove& move : result.best.moves) {
        std::array<double, 12> elements{};
        // Rotation element (i, j) goes to 3 * i + j, so row 1, column 2 lands at 5; the
        // translation follows at 9 to 11. WriteQuellanOutput writes the array in this order.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) elements[3 * i + j] = move.rotation[i][j];
        for (int i = 0; i < 3; ++i) elements[9 + i] = move.translation[i];
        search.moves.push_back(elements);
    }
    search.angles = result.best.angles;
    output.search = std::move(search);
    // The output and the log are written before the status says "finished", so whoever sees that
    // state finds both in the folder. The grid follows after it.
    WriteText(kQuellanOutputFile, WriteQuellanOutput(output));
    WriteText(kLogFile, m_log);
    WriteStatus("finished");
    WriteText(m_files.seedName + ".xgd", grid);
}

// Ends a run that did not succeed, also one whose search never started. The log collected so far
// is kept, with the reason as its last line.
void QuellanRecorder::Failed(const std::string& reason) {
    if (m_trajectory) {
        try {
            // When a write in Finished has thrown, the trajectory has been closed once already and
            // Close is called again here.
            m_trajectory->Close();
        } catch (const std::exception&) {
            // The failure at hand is the one to report.
        }
    }
    Log("Failed: " + reason);
    if (m_files.folder.empty()) {
        WriteStatus("failed: " + reason);
        return;
    }
    WriteText(kLogFile, m_log);
    WriteStatus("failed: " + reason);
}

// Returns true only when the search and all of Finished went through. Exceptions derived from
// std::exception and QorResult are turned into false, with the reason left in the log and the
// status where these can be written.
bool RunQuellanProgram(const std::string& folder, const std::string& seedName,
                       const QuellanRecorder::Callbacks& callbacks) {
    // Declared before the recorder so that it is destroyed after it, as the recorder works with
    // this input throughout the run. If reading or converting fails it keeps its default state,
    // and the recorder made for the failure starts from that.
    QuellanRunInput input;
    std::unique_ptr<QuellanRecorder> recorder;
    std::string reason;
    try {
        std::string text;
        if (FAILED(Host::ReadWholeFile(folder + "dcInFile.dat", &text)))
            throw std::invalid_argument("dcInFile.dat cannot be read");
        QuellanInput file;
        try {
            file = ReadQuellanInput(text);
        } catch (const QorResult& error) {
            // The exception is changed into one that names the file, so the reason reads
            // "dcInFile.dat: line N: ...".
            throw std::invalid_argument("dcInFile.dat: " + error.Message());
        }
        input = RunInputOf(file);
        QuellanRecorder::Files files{folder, seedName, std::string()};
        if (!file.trajectoryFile.empty()) {
            // The name alone: the program writes into its folder and nowhere else.
            const std::size_t slash = file.trajectoryFile.find_last_of("/\\");
            // Both kinds of slash count as separators, so "runs/Job1.trj" and "runs\Job1.trj" both
            // become "Job1.trj" in the folder.
            files.trajectoryPath =
                folder + (slash == std::string::npos ? file.trajectoryFile
                                                     : file.trajectoryFile.substr(slash + 1));
        }
        recorder = std::make_unique<QuellanRecorder>(input, files, callbacks);
        // The recorder is passed in as the listener: while this call runs, it gets Started, Report
        // and CycleEnded. An exception thrown in one of them can end the search.
        const Numerics::SearchResult result =
            Numerics::RunStructureSearch(input.problem, input.settings, *recorder);
        recorder->Finished(result);
        return true;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (const QorResult& error) {
        reason = error.Message();
    }
    try {
        // A failure before the search leaves no recorder, so one is made here to write the log and
        // the status. It gets no trajectory path, since there are no frames to keep.
        if (!recorder)
            recorder = std::make_unique<QuellanRecorder>(
                input, QuellanRecorder::Files{folder, seedName, std::string()}, callbacks);
        recorder->Failed(reason);
    } catch (const std::exception&) {
        // Nothing more can be written; the job ends without results.
    }
    return false;
}

}  // namespace Server
