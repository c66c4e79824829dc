// The back end has no vslNewStream: its extended constructor gets the seed as a one-element array.
// Like the generated converting stubs, these know their parameters only by how they travel.
#include "core/conversion.h"

namespace zeb {

extern "C" ZEB_HIDDEN FunctionAddress zeb_shared_slot_vslNewStreamEx;

namespace {

Word new_stream(Address stream, Word generator, Address seed) {
    const Target target = target_of(zeb_shared_slot_vslNewStreamEx, "vslNewStreamEx",
                                    Loader::ordinary, NullRule::exit);
    constexpr Word parameter_count = 1;
    return call(target, stream, generator, parameter_count, seed);
}

} // namespace

extern "C" {

ZEB_EXPORT Word vslNewStream(Address stream, Word generator, Word seed) {
    return new_stream(stream, static_cast<std::uint32_t>(generator), &seed);
}

ZEB_EXPORT Word vslnewstream_(Address stream, Address generator, Address seed) {
    return new_stream(stream, read<std::uint32_t>(generator), seed);
}

ZEB_EXPORT Word VSLNEWSTREAM_(Address stream, Address generator, Address seed) {
    return new_stream(stream, read<std::uint32_t>(generator), seed);
}
}

} // namespace zeb
