// The page bridge's wire format (placeholder until the page bridge lands).
#pragma once
