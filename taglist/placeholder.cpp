// Placeholder until this subsystem lands.
namespace taglist {}
