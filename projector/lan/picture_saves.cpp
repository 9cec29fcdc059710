/*
 * Remembers the (id, name) pairs this connection has saved, together with their total bytes.
 * Allows checks a new save against those pairs and against both budget limits, and Record adds one
 * save.
 */
#include "projector/lan/picture_saves.h"

namespace vantric::projector {

bool PictureSaves::Allows(int64_t id, const std::string& name, uint64_t bytes) const {
    return saved_.count({id, name}) == 0 && saved_.size() < budget_.pictures && bytes <= budget_.bytes - savedBytes_;
}

void PictureSaves::Record(int64_t id, const std::string& name, uint64_t bytes) {
    saved_.insert({id, name});
    savedBytes_ += bytes;
}

}  // namespace vantric::projector
