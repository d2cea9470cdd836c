#pragma once
// Separation and DeviceN images go through the renderer's tint functions: the image decoder (a
// lower layer) asks through its tint hook, which this unit installs.

// Installs the hook once per process (later calls do nothing). The renderer calls it when it is
// created.
void InstallImageTintHook();
