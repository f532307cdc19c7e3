// Baking the UI fonts into Dear ImGui's atlas.
#pragma once

namespace draw
{
    // Adds Inter Regular and Bold at every size of font_sizes, baked at `scale` device pixels per
    // window pixel, and builds the atlas. Needs a Dear ImGui context; throws utility::failure
    // "Setup could not load its fonts." when a font cannot be added or the atlas cannot be built.
    void load_fonts(float scale);
    // Forgets the fonts of a destroyed Dear ImGui context.
    void forget_fonts();
}
