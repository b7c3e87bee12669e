// Placeholder so the library has a source until the unzip program lands.
namespace pkunzip {}
