"""Sphinx settings of the documentation site: `make docs` builds it into build/docs from these
pages and from the docstrings of the installed modules (`tovu` and `_tovu`)."""

import tovu

project = "Tovu"
author = "The Tovu developers"
copyright = "2026, the Tovu developers"
release = version = tovu.__version__

extensions = ["sphinx.ext.autodoc", "myst_parser"]
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
root_doc = "index"

# Headings get anchors, so pages can link to a section as `page.md#section`.
myst_heading_anchors = 3

autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_default_options = {"members": True}

html_theme = "alabaster"
html_title = f"Tovu {release}"
html_theme_options = {
    "description": "Exact, compact and fast operators for quantum simulation",
    # Wide enough for the examples' 100-column lines.
    "page_width": "1180px",
    "sidebar_width": "230px",
}
