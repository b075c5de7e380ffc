// Placeholder so that a target with no sources of its own can still be declared.
namespace quarn_empty_unit {}
