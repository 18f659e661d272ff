#pragma once
// Design-time registration of the foundation package: its controls and the in-memory dataset on
// the palette page "Quarlex", and the dataset's component editor.

namespace kv::kvCntrlsReg {

// Called once when the package is loaded into a designer; each package's unit has its own.
void Register();

} // namespace kv::kvCntrlsReg
