#pragma once
// How many threads may decode side by side: the processors this program may run on
// (its affinity, which taskset and container limits narrow), not all the machine has.

namespace pkunzip {

unsigned UsableProcessors();

}  // namespace pkunzip
