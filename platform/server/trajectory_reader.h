// The host's reading of a trajectory file that the server's writer made (trajectory_writer.h, whose
// layout it reads): the frames and, per frame, the four values the writer records. It shares
// nothing with the module's trajectory library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Server {

struct TrajectoryFrameValues {
    std::int32_t stepNumber = 0;  // item 2011
    double temperature = 0.0;     // item 1001
    double energy = 0.0;          // item 1032
    double rwp = 0.0;             // item 1103, in percent
};

// The values of every whole frame, in file order. The file is read record by record, each length
// checked against the bytes left before it is used, so memory grows with the frames' values only.
// A file that ends inside a frame, or a frame whose records are not of the writer's sizes, ends
// the frames there. A file that does not begin with the writer's header (the tag "QPTR", version
// 3000, its seven header records) raises std::runtime_error naming the file and what is wrong.
std::vector<TrajectoryFrameValues> ReadTrajectoryValues(const std::string& path);

}  // namespace Server
