// The rate library and the rate suggestions as the core sends them: rates are decimal texts.
// (LibraryRate is a type, not an interface, so that it passes where a plain record is asked.)
export type LibraryRate = {
  id: number | null;
  code: string;
  description: string;
  unit: string;
  rate: string;
  currency: string;
  source: string;
  date: string | null;
  tags: string;
};

export interface RateCandidate {
  source: string;
  code: string;
  description: string;
  unit: string;
  rate: string;
  confidence: number;
}

export interface RateSuggestion {
  itemId: number;
  ref: string;
  description: string;
  unit: string;
  rate: string;
  candidates: RateCandidate[];
}
