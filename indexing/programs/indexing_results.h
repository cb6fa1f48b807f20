// The result of one indexing run (observed peaks and the proposed unit cells with their indexed
// reflections), and its publication as the results grid (results_grid.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wemu/wemu_types.h"

struct IPKGridDocument;

class IndexingResults {
public:
    // One row of a reflection list. h = k = l = 0 marks an observed line that no reflection
    // explains; a 2-theta not greater than 0 means there is no such value.
    class IndexingPeak {
    public:
        IndexingPeak(std::int32_t h, std::int32_t k, std::int32_t l, double twoThetaObs,
                     double twoThetaCalc, double difference)
            : m_h(h),
              m_k(k),
              m_l(l),
              m_twoThetaObs(twoThetaObs),
              m_twoThetaCalc(twoThetaCalc),
              m_difference(difference) {}
        virtual ~IndexingPeak() = default;

        std::int32_t GetH() const { return m_h; }
        std::int32_t GetK() const { return m_k; }
        std::int32_t GetL() const { return m_l; }
        double GetTwoThetaObs() const { return m_twoThetaObs; }
        double GetTwoThetaCalc() const { return m_twoThetaCalc; }
        double GetDifference() const { return m_difference; }
        // Peaks sort by their calculated 2-theta where there is one, else by the observed.
        double SortKey() const { return m_twoThetaCalc > 0 ? m_twoThetaCalc : m_twoThetaObs; }

    private:
        std::int32_t m_h;
        std::int32_t m_k;
        std::int32_t m_l;
        double m_twoThetaObs;
        double m_twoThetaCalc;
        double m_difference;
    };

    // One proposed unit cell. Cell edges and volume as the program prints them, angles in
    // degrees; the Q-constants (ITO15 only) in units of 1e-4 for
    // Q = qA h² + qB k² + qC l² + qD kl + qE hl + qF hk.
    class IndexingSolution {
    public:
        IndexingSolution() = default;
        IndexingSolution(const IndexingSolution&) = delete;
        IndexingSolution& operator=(const IndexingSolution&) = delete;
        virtual ~IndexingSolution() = default;

        double GetFom() const { return m_fom; }
        void SetFom(double value) { m_fom = value; }
        double GetA() const { return m_a; }
        void SetA(double value) { m_a = value; }
        double GetB() const { return m_b; }
        void SetB(double value) { m_b = value; }
        double GetC() const { return m_c; }
        void SetC(double value) { m_c = value; }
        double GetAlpha() const { return m_alpha; }
        void SetAlpha(double value) { m_alpha = value; }
        double GetBeta() const { return m_beta; }
        void SetBeta(double value) { m_beta = value; }
        double GetGamma() const { return m_gamma; }
        void SetGamma(double value) { m_gamma = value; }
        double GetVolume() const { return m_volume; }
        void SetVolume(double value) { m_volume = value; }
        double GetQA() const { return m_qA; }
        void SetQA(double value) { m_qA = value; }
        double GetQB() const { return m_qB; }
        void SetQB(double value) { m_qB = value; }
        double GetQC() const { return m_qC; }
        void SetQC(double value) { m_qC = value; }
        double GetQD() const { return m_qD; }
        void SetQD(double value) { m_qD = value; }
        double GetQE() const { return m_qE; }
        void SetQE(double value) { m_qE = value; }
        double GetQF() const { return m_qF; }
        void SetQF(double value) { m_qF = value; }
        std::string GetCrystalSystem() const { return m_crystalSystem; }
        void SetCrystalSystem(std::string value) { m_crystalSystem = std::move(value); }
        std::string GetProgram() const { return m_program; }
        void SetProgram(std::string value) { m_program = std::move(value); }
        std::string GetSourceName() const { return m_sourceName; }
        void SetSourceName(std::string value) { m_sourceName = std::move(value); }
        std::int32_t GetNumObservedPeaks() const { return m_numObservedPeaks; }
        void SetNumObservedPeaks(std::int32_t value) { m_numObservedPeaks = value; }
        std::int32_t GetNumIndexedPeaks() const { return m_numIndexedPeaks; }
        void SetNumIndexedPeaks(std::int32_t value) { m_numIndexedPeaks = value; }

        void AddPeak(std::unique_ptr<IndexingPeak> peak) { m_peaks.push_back(std::move(peak)); }
        int GetPeakCount() const { return static_cast<int>(m_peaks.size()); }
        // Null when the index is negative or not below the count.
        const IndexingPeak* GetPeak(int index) const;

        // Counts the observed positions against the reflections listed so far and appends an
        // unindexed peak for every position that none of them matches within 0.02 degrees.
        void MergeObservedPeaks(const std::vector<double>& observedPeaks);
        void SortPeaks();

    private:
        double m_fom = 0;
        double m_a = 0;
        double m_b = 0;
        double m_c = 0;
        double m_alpha = 0;
        double m_beta = 0;
        double m_gamma = 0;
        double m_volume = 0;
        double m_qA = 0;
        double m_qB = 0;
        double m_qC = 0;
        double m_qD = 0;
        double m_qE = 0;
        double m_qF = 0;
        std::string m_crystalSystem;
        std::string m_program;
        std::string m_sourceName;
        std::vector<std::unique_ptr<IndexingPeak>> m_peaks;
        std::int32_t m_numObservedPeaks = -1;
        std::int32_t m_numIndexedPeaks = -1;
    };

    IndexingResults() = default;
    IndexingResults(const IndexingResults&) = delete;
    IndexingResults& operator=(const IndexingResults&) = delete;
    virtual ~IndexingResults() = default;

    // Writes the first solutions (only the best one with bestOnly) into the grid as the results
    // grid (results_grid.h): a fresh grid gets the Summary sheet; a grid written before gets
    // further rows and sheets once it passes the shape check. Raises its failure.
    virtual void WriteToGrid(IPKGridDocument* grid, bool bestOnly);
    // Drops every solution whose cell does not exist (GetDroppedSolutionCount), names the others,
    // merges the observed peaks (not for ITO15, whose solutions carry their own lines), sorts
    // peaks and solutions, then writes the grid; raises a failure.
    virtual void Publish(const std::string& program, const std::string& sourceName,
                         IPKGridDocument* grid, bool bestOnly);

    // Raises E_OUTOFMEMORY beyond the observed lines a results grid can show (kMaxObservedPeaks):
    // a solution's sheet shows each observed line its reflections do not explain as a row.
    void AddObservedPeak(double twoTheta);
    const std::vector<double>& GetObservedPeaks() const { return m_observedPeaks; }
    void AddSolution(std::unique_ptr<IndexingSolution> solution) {
        m_solutions.push_back(std::move(solution));
    }
    int GetSolutionCount() const { return static_cast<int>(m_solutions.size()); }
    // Null when the index is negative or not below the count.
    IndexingSolution* GetSolution(int index);
    const IndexingSolution* GetSolution(int index) const;
    std::string GetProgram() const { return m_program; }
    std::string GetSourceName() const { return m_sourceName; }
    // The solutions Publish left out: a cell with an edge or the volume not above 0, an angle not
    // strictly between 0 and 180 degrees, or a value that is not finite. Such a solution is a
    // listing cut short or garbled (ITO15's block cut after its refinement marker, all zero;
    // TREOR90's cell whose angle line was missed), never a result.
    int GetDroppedSolutionCount() const { return m_droppedSolutionCount; }

private:
    std::vector<double> m_observedPeaks;
    std::vector<std::unique_ptr<IndexingSolution>> m_solutions;
    std::string m_program;
    std::string m_sourceName;
    int m_droppedSolutionCount = 0;
};
