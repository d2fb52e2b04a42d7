#include <stdexcept>
#include <string>

#include "drawgen/canvas.h"
#include "drawgen/drawgen.h"
#include "drawgen/layout.h"
#include "drawgen/scene.h"

namespace drawgen {

namespace {

std::shared_ptr<const detail::Scene> BuildScene(const PageSpec& spec) {
    auto scene = std::make_shared<detail::Scene>(spec.width, spec.height);
    detail::Canvas canvas(*scene, spec.dpi);
    detail::LayOutDrawing(canvas, spec.seed);
    scene->Finish();
    return scene;
}

const PageSpec& Checked(const PageSpec& spec) {
    if (spec.width <= 0 || spec.height <= 0) {
        throw std::invalid_argument("drawgen: page size must be positive, got " + std::to_string(spec.width) + " x " +
                                    std::to_string(spec.height));
    }
    if (spec.dpi <= 0)
        throw std::invalid_argument("drawgen: resolution must be positive, got " + std::to_string(spec.dpi));
    return spec;
}

}  // namespace

DrawingGenerator::DrawingGenerator(const PageSpec& spec)
    : m_width(Checked(spec).width),
      m_height(spec.height),
      m_stride((static_cast<std::size_t>(spec.width) + 7) / 8),
      m_scene(BuildScene(spec)) {}

void DrawingGenerator::RenderRows(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const {
    if (firstRow < 0 || rowCount < 0 || static_cast<long long>(firstRow) + rowCount > m_height) {
        throw std::out_of_range("drawgen: rows " + std::to_string(firstRow) + "+" + std::to_string(rowCount) +
                                " outside a page of " + std::to_string(m_height) + " rows");
    }
    if (rowCount == 0) return;
    if (out == nullptr) throw std::invalid_argument("drawgen: no output buffer");
    if (stride < m_stride) {
        throw std::invalid_argument("drawgen: stride " + std::to_string(stride) + " below row size " +
                                    std::to_string(m_stride));
    }
    m_scene->Render(firstRow, rowCount, out, stride);
}

std::vector<std::uint8_t> GeneratePage(const PageSpec& spec) {
    const DrawingGenerator generator(spec);
    std::vector<std::uint8_t> page(generator.Stride() * static_cast<std::size_t>(generator.Height()));
    generator.RenderRows(0, generator.Height(), page.data(), generator.Stride());
    return page;
}

}  // namespace drawgen
