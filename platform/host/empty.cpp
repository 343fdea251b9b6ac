// placeholder translation unit while the host layer has no sources
