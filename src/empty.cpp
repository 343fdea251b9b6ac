// placeholder translation unit while the toolkit has no sources
