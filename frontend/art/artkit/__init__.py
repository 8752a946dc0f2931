"""The front end's artwork generator: palette, renderers and one module per kind of output (see make-assets)."""
